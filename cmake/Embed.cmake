# mirelo_embed_text(<target> <input> <symbol>): an object library whose one
# function `std::string_view <symbol>()` returns the bytes of <input>.
function(mirelo_embed_text target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  add_library(${target} OBJECT ${output})
endfunction()

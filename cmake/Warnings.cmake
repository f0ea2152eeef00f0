option(MIRELO_WERROR "Treat warnings in our own code as errors" OFF)

# Warnings for our own targets only; third-party headers come in as system includes.
function(mirelo_warnings target)
  # A dropped Result is always an error, whatever MIRELO_WERROR says.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror=unused-result)
  if(MIRELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # Optimising, g++ 12 warns that std::string's own memcpy may overlap in
    # `"text" + std::move(string)`: a false report from inside libstdc++
    # (only the release build sees it), gone in g++ 13.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libstdc++ 12 gates <expected> on the C++20 concepts level that clang
    # implements but does not yet announce.
    target_compile_options(${target} PRIVATE -Wno-builtin-macro-redefined -Wno-macro-redefined)
  endif()
endfunction()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined)
endif()

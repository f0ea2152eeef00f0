# cmake -DDIST=<built page folder> -DBROTLI=<brotli tool> -DOUTPUT=<file.cpp> -P EmbedAssets.cmake
# Writes the asset table: every file of DIST as one brotli stream, keyed by
# its path below DIST with a leading "/".
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no built page in ${DIST}")
endif()

set(arrays "")
set(rows "")
set(index 0)
foreach(file ${files})
  set(packed ${OUTPUT}.${index}.br)
  execute_process(COMMAND ${BROTLI} --best --force --output=${packed} ${DIST}/${file}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "brotli ${file}: ${status}")
  endif()
  file(READ ${packed} hex HEX)
  file(REMOVE ${packed})
  file(SIZE ${DIST}/${file} plain_size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char asset_${index}[] = {${bytes}};\n")
  string(APPEND rows "        {\"/${file}\", asset_${index}, ${plain_size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from the built page; do not edit.
#include \"assets.h\"

namespace mirelo::shell {
namespace {
${arrays}}  // namespace

std::span<const EmbeddedAsset> embedded_assets() {
    static const EmbeddedAsset table[] = {
${rows}    };
    return table;
}

}  // namespace mirelo::shell
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)

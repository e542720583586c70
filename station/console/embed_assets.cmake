# Writes OUTPUT, a C++ source that holds the console page's files as byte arrays, so that
# omr serves them from memory. Run at build time:
#   cmake -DASSET_DIR=... -DOUTPUT=... -P embed_assets.cmake
# Each asset: the path it is served at, its content type, its file in ASSET_DIR.
set(assets
  "/|text/html|index.html"
  "/console.css|text/css|console.css"
  "/console.js|text/javascript|console.js")

set(arrays "")
set(table "")
set(index 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 path)
  list(GET fields 1 type)
  list(GET fields 2 file)
  file(READ "${ASSET_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kAsset${index}[] = {${bytes}'\\0'};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", {kAsset${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new"
"// Made by station/console/embed_assets.cmake from station/console/assets; do not edit.
#include \"console_assets.h\"

namespace kesvar::station {
namespace {

${arrays}
constexpr ConsoleAsset kAssets[] = {
${table}};

}  // namespace

const ConsoleAsset* FindConsoleAsset(std::string_view path) {
    for (const ConsoleAsset& asset : kAssets) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

}  // namespace kesvar::station
")
# Only a changed source is rebuilt.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

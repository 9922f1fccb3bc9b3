# twinpane_embed_files(<library> DIR <folder> FUNCTION <name> PREFIX <symbol prefix>
#                      [ONLY <file>...] [DEPENDS <target>...])
#
# Makes a static library whose generated source holds the files under <folder> as bytes and
# defines `std::span<const EmbeddedFile> twinpane::shell::<name>()`. The generator runs on every
# build (the folder may be filled by another target) but rewrites its source only when a file
# changed.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(twinpane_embed_files library)
  cmake_parse_arguments(EMBED "" "DIR;FUNCTION;PREFIX" "ONLY;DEPENDS" ${ARGN})
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp")
  set(only_args "")
  if(EMBED_ONLY)
    set(only_args --only ${EMBED_ONLY})
  endif()
  add_custom_target(${library}_generate
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/src/shell/embed_files.py"
            --dir "${EMBED_DIR}" --out "${source}" --function ${EMBED_FUNCTION}
            --prefix ${EMBED_PREFIX} ${only_args}
    BYPRODUCTS "${source}"
    COMMENT "Embedding the files under ${EMBED_DIR}"
    VERBATIM)
  if(EMBED_DEPENDS)
    add_dependencies(${library}_generate ${EMBED_DEPENDS})
  endif()
  add_library(${library} STATIC "${source}")
  add_dependencies(${library} ${library}_generate)
  target_include_directories(${library} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()

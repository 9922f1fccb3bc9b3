# Tokenizer, token classifier, detection pipeline and the command-line tool.
# Included from langscope/CMakeLists.txt after the `langscope` target exists.

if(NOT TARGET CLI11::CLI11)
  find_package(CLI11 CONFIG REQUIRED)
endif()

add_subdirectory(tokenizer)

# The token table is generated from the committed statistics at build time.
add_executable(langscope_token_tablegen tools/token_tablegen.cpp)
target_include_directories(langscope_token_tablegen PRIVATE src)

set(LANGSCOPE_TOKEN_STATS ${CMAKE_CURRENT_SOURCE_DIR}/data/token_stats.txt)
set(LANGSCOPE_TOKEN_TABLE ${CMAKE_CURRENT_BINARY_DIR}/token_table.cpp)
add_custom_command(
  OUTPUT ${LANGSCOPE_TOKEN_TABLE}
  COMMAND langscope_token_tablegen ${LANGSCOPE_TOKEN_STATS} ${LANGSCOPE_TOKEN_TABLE}
  DEPENDS langscope_token_tablegen ${LANGSCOPE_TOKEN_STATS}
  COMMENT "Generating the token table"
  VERBATIM)

target_sources(langscope PRIVATE
  src/detectors/classifier.cpp
  src/lib/pipeline.cpp
  src/lib/detect.cpp
  ${LANGSCOPE_TOKEN_TABLE})
target_include_directories(langscope PRIVATE src)
target_link_libraries(langscope PUBLIC langscope_tokenizer)

# Training is run by hand (see tools/train_tokens.cpp); the accuracy benchmark
# shares its code.
add_library(langscope_training STATIC tools/token_training.cpp)
target_include_directories(langscope_training PUBLIC tools)
target_link_libraries(langscope_training PUBLIC langscope)

add_executable(langscope_train_tokens tools/train_tokens.cpp)
target_link_libraries(langscope_train_tokens PRIVATE langscope_training CLI11::CLI11)

# The command-line tool: how people check the detector, and how it is measured.
add_executable(langscope_cli src/cli/main.cpp)
set_target_properties(langscope_cli PROPERTIES OUTPUT_NAME langscope)
target_link_libraries(langscope_cli PRIVATE langscope CLI11::CLI11)

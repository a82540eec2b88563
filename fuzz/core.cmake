# The pure core's fuzzer. The libraries it links are built with the same sanitizer and coverage
# flags, which fuzz/run passes in CMAKE_CXX_FLAGS.
add_executable(fuzz_core ${CMAKE_CURRENT_LIST_DIR}/fuzz_core.cpp)
target_link_libraries(fuzz_core PRIVATE folio_workspace folio_markup)
target_include_directories(fuzz_core PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(fuzz_core PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_core PRIVATE -fsanitize=fuzzer)

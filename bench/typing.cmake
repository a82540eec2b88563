folio_add_bench(bench_typing SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_typing.cpp LIBS folio_app Qt6::Test)
target_include_directories(bench_typing PRIVATE ${PROJECT_SOURCE_DIR}/tests)

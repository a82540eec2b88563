folio_add_bench(bench_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_load.cpp LIBS folio_app Qt6::Test)
target_include_directories(bench_load PRIVATE ${PROJECT_SOURCE_DIR}/tests)

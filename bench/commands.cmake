folio_add_bench(bench_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_commands.cpp
                LIBS folio_commands Qt6::Test Qt6::Widgets)
target_include_directories(bench_commands PRIVATE ${PROJECT_SOURCE_DIR}/tests)

folio_add_bench(bench_paste SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_paste.cpp
                LIBS folio_commands Qt6::Test Qt6::Widgets)
target_include_directories(bench_paste PRIVATE ${PROJECT_SOURCE_DIR}/tests)

folio_add_bench(bench_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp LIBS folio_engine Qt6::Widgets Qt6::Test)

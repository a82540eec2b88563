folio_add_bench(bench_save SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_save.cpp LIBS folio_app)

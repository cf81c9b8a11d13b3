qm_add_fuzzer(fuzz_catalogue_lists ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_lists.cpp qm_catalog)

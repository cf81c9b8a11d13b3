add_executable(quillmere-run-original ${CMAKE_CURRENT_LIST_DIR}/original_cost_run.cpp)
pkg_check_modules(BENCH_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(quillmere-run-original PRIVATE qm_bulk_run qm_http PkgConfig::BENCH_CURL)

add_executable(bench_http_reuse ${CMAKE_CURRENT_LIST_DIR}/http_reuse.cpp)
target_link_libraries(bench_http_reuse PRIVATE qm_http qm_test_support)

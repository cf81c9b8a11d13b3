# Start-up of the window against the local server: program start to three filled lists,
# beside the three bare fetches of the same lists.
if(TARGET qm_app)
    add_executable(bench_catalogue_start ${CMAKE_CURRENT_LIST_DIR}/catalogue_start.cpp ${CMAKE_CURRENT_LIST_DIR}/synthetic_lists.cpp)
    target_link_libraries(bench_catalogue_start PRIVATE qm_app qm_test_support)
endif()

# The 已保存 tab in the window over a large saved tree: first screen, scroll stalls, peak memory.
if(TARGET qm_app)
    add_executable(bench_gallery_window ${CMAKE_CURRENT_LIST_DIR}/gallery_window.cpp ${CMAKE_CURRENT_LIST_DIR}/synthetic_lists.cpp)
    target_link_libraries(bench_gallery_window PRIVATE qm_app qm_test_support)
endif()

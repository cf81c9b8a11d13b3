# The thumbnail bench's picture tree, and the decoders measured side by side.
if(QM_BUILD_APP)
    pkg_check_modules(BENCH_LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
    add_executable(thumbnail_tree thumbnail_tree.cpp)
    target_link_libraries(thumbnail_tree PRIVATE PkgConfig::BENCH_LIBJPEG Threads::Threads)
    add_executable(thumbnail_decode thumbnail_decode.cpp)
    target_link_libraries(thumbnail_decode PRIVATE qm_thumbnails)
endif()

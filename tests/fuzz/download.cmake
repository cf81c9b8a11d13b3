qm_add_fuzzer(fuzz_story_text ${CMAKE_CURRENT_SOURCE_DIR}/story_text.cpp qm_download)
qm_add_fuzzer(fuzz_card_list ${CMAKE_CURRENT_SOURCE_DIR}/card_list.cpp qm_download)

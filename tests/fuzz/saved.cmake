# The hero panel reads the length of every saved voice line from its MP3 headers.
qm_add_fuzzer(fuzz_mp3_length ${CMAKE_CURRENT_SOURCE_DIR}/mp3_length.cpp qm_saved)

// text_read_test.cc

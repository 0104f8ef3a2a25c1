// text_write_test.cc

// format_test.cc

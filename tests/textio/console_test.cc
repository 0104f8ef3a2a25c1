// console_test.cc

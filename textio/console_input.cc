// console_input.cc

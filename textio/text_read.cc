// text_read.cc

// text_write.cc

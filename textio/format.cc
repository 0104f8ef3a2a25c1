// format.cc

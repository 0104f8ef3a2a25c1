// channels.cc

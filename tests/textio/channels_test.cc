// channels_test.cc

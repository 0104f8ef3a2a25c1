// runend_test.cc

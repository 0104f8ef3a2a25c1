// runend.cc

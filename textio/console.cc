// console.cc

/*
 * Hands the command line to ImgforgeMain and returns its exit code.
 */
#include "imgforge.h"

int main(int argc, char** argv) { return imgforge::ImgforgeMain(argc, argv); }

#include "app/Application.h"

int main(int argc, char** argv) { return corvanel::runApplication(argc, argv); }

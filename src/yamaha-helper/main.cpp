/*
 * Entry point that passes the command line unchanged to native::run and returns whatever status it
 * gives.
 */
#include "Run.h"

int main(int argc, char** argv)
{
    return native::run(argc, argv);
}

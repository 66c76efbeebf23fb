/*
 * Hands the command line to RunReader and returns its result.
 */
#include "app/ReaderApplication.h"

int main(int argc, char **argv)
{
    return app::RunReader(argc, argv);
}

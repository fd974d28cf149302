// Writes its arguments, one a line, to "<own path>.args" and exits.
#include <fstream>

int main(int argc, char **argv)
{
    std::ofstream out(std::string(argv[0]) + ".args");
    for (int i = 1; i < argc; ++i)
        out << argv[i] << '\n';
    return 0;
}

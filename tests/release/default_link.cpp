// Linked the compiler's default way, for the check to reject: the C++
// library makes it import the runtime DLLs.
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::cout << std::string(argv[0]).substr(0, argc) << '\n';
}

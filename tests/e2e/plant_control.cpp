// Loads each DLL its arguments name as a program does when it asks by name
// alone, with the system's default search, its own folder first: run from
// a folder where DLLs were planted, it shows that each of them would be
// loaded there, so that their absence from a run of ours means something.
#include <windows.h>

int main(int argc, char** argv)
{
    int nFailed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!::LoadLibraryA(argv[i]))
            ++nFailed;
    }
    return nFailed;
}

// A program that imports LZ32, which is not one of Windows' KnownDLLs: the
// release check must refuse it.
#include <windows.h>

#include <lzexpand.h>

int main()
{
    LZClose(-1);
    return 0;
}

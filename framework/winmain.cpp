/*
 * Process entry that calls LoadDllsFromSystemFolderOnly before AfxWinMain starts the application
 * object.
 */
#include "afxwin.h"

#include "win/system_library.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int /*nCmdShow*/)
{
    LoadDllsFromSystemFolderOnly();
    return AfxWinMain(hInstance);
}

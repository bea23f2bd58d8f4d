// Every function kts.exe takes from a system DLL other than KERNEL32, USER32,
// GDI32 and msvcrt, which the launcher's first paint needs: ours and
// libcurl's (its sockets, and its TLS checks through Schannel). Each is
// bound at its first call (base/lazy_import.h), with the failure it answers
// when it cannot be had.
//
// Why not the linker's delay-load import libraries: their helper loads a DLL
// by its bare name, from the program's folder first, and a DLL or function
// that is missing raises an exception in the caller, which would need a
// failure hook and per-function stubs anyway. Here each function's
// signature is checked against the system's header, the failure is the
// function's own, binding is safe across threads, and the DLL comes from the
// system folder only.
//
// A call of a system function missing below links it from its import
// library: the test kts_imports then names its DLL.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <bcrypt.h>
#include <dbghelp.h>
#include <nb30.h>
#include <ole2.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include "base/lazy_import.h"

namespace {

constexpr wchar_t kAdvapi32[] = L"advapi32.dll";
constexpr wchar_t kBcrypt[] = L"bcrypt.dll";
constexpr wchar_t kCrypt32[] = L"crypt32.dll";
constexpr wchar_t kDbghelp[] = L"dbghelp.dll";
constexpr wchar_t kNetapi32[] = L"netapi32.dll";
constexpr wchar_t kOle32[] = L"ole32.dll";
constexpr wchar_t kOleaut32[] = L"oleaut32.dll";
constexpr wchar_t kShell32[] = L"shell32.dll";
constexpr wchar_t kShlwapi[] = L"shlwapi.dll";
constexpr wchar_t kWs2_32[] = L"ws2_32.dll";

constexpr HRESULT kMissingFunction = static_cast<HRESULT>(0x8007007FL);  // ERROR_PROC_NOT_FOUND
constexpr LONG kProcedureNotFound = static_cast<LONG>(0xC000007AL);  // STATUS_PROCEDURE_NOT_FOUND

// A variant that could not be initialised is still empty.
void WINAPI EmptyVariant(VARIANTARG* variant) {
    if (variant != nullptr) {
        variant->vt = VT_EMPTY;
    }
}

// No interface, and the out pointer cleared, as QueryInterface must.
HRESULT WINAPI NoInterface(void*, const QITAB*, REFIID, void** object) {
    if (object != nullptr) {
        *object = nullptr;
    }
    return E_NOINTERFACE;
}

}  // namespace

// The import pointer of `function` of `dll`, `bytes` the size of its
// arguments (the end of its symbol name), `fallback` its failure: a member
// of LazyImport such as Fail<FALSE> or Skip, or a function of its own.
#define KTS_LAZY_IMPORT(dll, function, bytes, fallback)                                   \
    namespace {                                                                           \
    using function##Import = kts::LazyImport<decltype(&::function)>;                      \
    static_assert(function##Import::ArgumentBytes() == (bytes), "the arguments' bytes");  \
    kts::LazyFunction function##Entry{dll, #function};                                    \
    }                                                                                     \
    extern "C" {                                                                          \
    decltype(&::function) kts_import_##function __asm__("__imp__" #function "@" #bytes) = \
        &function##Import::Call<function##Entry, fallback>;                               \
    }

// The same for a function that its header does not declare imported, which
// the compiler calls directly by its symbol: that symbol jumps through the
// import pointer, as an import library's own stub does.
#define KTS_LAZY_IMPORT_CALLED_DIRECTLY(dll, function, bytes, fallback)       \
    KTS_LAZY_IMPORT(dll, function, bytes, fallback)                           \
    __asm__(".text\n.globl _" #function "@" #bytes "\n_" #function "@" #bytes \
            ":\n\tjmp *__imp__" #function "@" #bytes "\n");

#define KTS_FAIL(function, value) function##Import::Fail<value>
#define KTS_SKIP(function) function##Import::Skip

// The machine identity's adapter address.
KTS_LAZY_IMPORT_CALLED_DIRECTLY(kNetapi32, Netbios, 4, KTS_FAIL(Netbios, NRC_SYSTEM))

// COM: the launcher's shell calls and child process name, the child's pages.
KTS_LAZY_IMPORT(kOle32, CLSIDFromProgID, 8, KTS_FAIL(CLSIDFromProgID, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CLSIDFromString, 8, KTS_FAIL(CLSIDFromString, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoCreateGuid, 4, KTS_FAIL(CoCreateGuid, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoCreateInstance, 20, KTS_FAIL(CoCreateInstance, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoGetClassObject, 20, KTS_FAIL(CoGetClassObject, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoGetInterfaceAndReleaseStream, 12,
                KTS_FAIL(CoGetInterfaceAndReleaseStream, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoGetMarshalSizeMax, 24, KTS_FAIL(CoGetMarshalSizeMax, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoMarshalInterThreadInterfaceInStream, 12,
                KTS_FAIL(CoMarshalInterThreadInterfaceInStream, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoMarshalInterface, 24, KTS_FAIL(CoMarshalInterface, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoReleaseMarshalData, 4, KTS_FAIL(CoReleaseMarshalData, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CoTaskMemFree, 4, KTS_SKIP(CoTaskMemFree))
KTS_LAZY_IMPORT(kOle32, CoUnmarshalInterface, 12, KTS_FAIL(CoUnmarshalInterface, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, CreateStreamOnHGlobal, 12,
                KTS_FAIL(CreateStreamOnHGlobal, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, OleInitialize, 4, KTS_FAIL(OleInitialize, kMissingFunction))
KTS_LAZY_IMPORT(kOle32, OleUninitialize, 0, KTS_SKIP(OleUninitialize))
KTS_LAZY_IMPORT(kOle32, StringFromCLSID, 8, KTS_FAIL(StringFromCLSID, kMissingFunction))

KTS_LAZY_IMPORT(kOleaut32, SysAllocString, 4, KTS_FAIL(SysAllocString, nullptr))
KTS_LAZY_IMPORT(kOleaut32, SysFreeString, 4, KTS_SKIP(SysFreeString))
KTS_LAZY_IMPORT(kOleaut32, VariantChangeType, 16, KTS_FAIL(VariantChangeType, kMissingFunction))
KTS_LAZY_IMPORT(kOleaut32, VariantClear, 4, KTS_FAIL(VariantClear, kMissingFunction))
KTS_LAZY_IMPORT(kOleaut32, VariantInit, 4, &EmptyVariant)

// The shell: folders, the programs the client starts.
KTS_LAZY_IMPORT(kShell32, CommandLineToArgvW, 8, KTS_FAIL(CommandLineToArgvW, nullptr))
KTS_LAZY_IMPORT(kShell32, SHGetSpecialFolderPathW, 16, KTS_FAIL(SHGetSpecialFolderPathW, FALSE))
KTS_LAZY_IMPORT(kShell32, ShellExecuteExW, 4, KTS_FAIL(ShellExecuteExW, FALSE))
KTS_LAZY_IMPORT(kShell32, ShellExecuteW, 24, KTS_FAIL(ShellExecuteW, SE_ERR_DLLNOTFOUND))

KTS_LAZY_IMPORT(kShlwapi, PathFileExistsW, 4, KTS_FAIL(PathFileExistsW, FALSE))
KTS_LAZY_IMPORT(kShlwapi, PathRemoveFileSpecW, 4, KTS_FAIL(PathRemoveFileSpecW, FALSE))
KTS_LAZY_IMPORT_CALLED_DIRECTLY(kShlwapi, QISearch, 16, &NoInterface)

// The crash filter's minidump.
KTS_LAZY_IMPORT_CALLED_DIRECTLY(kDbghelp, MiniDumpWriteDump, 28, KTS_FAIL(MiniDumpWriteDump, FALSE))

// The registry and the user's token (the plug-in control), and libcurl's
// hashes.
KTS_LAZY_IMPORT(kAdvapi32, AllocateAndInitializeSid, 44, KTS_FAIL(AllocateAndInitializeSid, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, CheckTokenMembership, 12, KTS_FAIL(CheckTokenMembership, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, FreeSid, 4, KTS_FAIL(FreeSid, nullptr))
KTS_LAZY_IMPORT(kAdvapi32, RegCloseKey, 4, KTS_FAIL(RegCloseKey, ERROR_PROC_NOT_FOUND))
KTS_LAZY_IMPORT(kAdvapi32, RegOpenKeyExW, 20, KTS_FAIL(RegOpenKeyExW, ERROR_PROC_NOT_FOUND))
KTS_LAZY_IMPORT(kAdvapi32, RegQueryValueExW, 24, KTS_FAIL(RegQueryValueExW, ERROR_PROC_NOT_FOUND))
KTS_LAZY_IMPORT(kAdvapi32, CryptAcquireContextA, 20, KTS_FAIL(CryptAcquireContextA, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, CryptCreateHash, 20, KTS_FAIL(CryptCreateHash, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, CryptDestroyHash, 4, KTS_FAIL(CryptDestroyHash, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, CryptGetHashParam, 20, KTS_FAIL(CryptGetHashParam, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, CryptHashData, 16, KTS_FAIL(CryptHashData, FALSE))
KTS_LAZY_IMPORT(kAdvapi32, CryptReleaseContext, 8, KTS_FAIL(CryptReleaseContext, FALSE))

// libcurl's TLS: random bytes, and the checks of the server's certificate.
KTS_LAZY_IMPORT_CALLED_DIRECTLY(kBcrypt, BCryptGenRandom, 16,
                                KTS_FAIL(BCryptGenRandom, kProcedureNotFound))

KTS_LAZY_IMPORT(kCrypt32, CertAddCertificateContextToStore, 16,
                KTS_FAIL(CertAddCertificateContextToStore, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CertCloseStore, 8, KTS_FAIL(CertCloseStore, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CertCreateCertificateChainEngine, 8,
                KTS_FAIL(CertCreateCertificateChainEngine, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CertEnumCertificatesInStore, 8,
                KTS_FAIL(CertEnumCertificatesInStore, nullptr))
KTS_LAZY_IMPORT(kCrypt32, CertFindCertificateInStore, 24,
                KTS_FAIL(CertFindCertificateInStore, nullptr))
KTS_LAZY_IMPORT(kCrypt32, CertFindExtension, 12, KTS_FAIL(CertFindExtension, nullptr))
KTS_LAZY_IMPORT(kCrypt32, CertFreeCertificateChain, 4, KTS_SKIP(CertFreeCertificateChain))
KTS_LAZY_IMPORT(kCrypt32, CertFreeCertificateChainEngine, 4,
                KTS_SKIP(CertFreeCertificateChainEngine))
KTS_LAZY_IMPORT(kCrypt32, CertFreeCertificateContext, 4,
                KTS_FAIL(CertFreeCertificateContext, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CertGetCertificateChain, 32, KTS_FAIL(CertGetCertificateChain, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CertGetNameStringA, 24, KTS_FAIL(CertGetNameStringA, 0))
KTS_LAZY_IMPORT(kCrypt32, CertOpenStore, 20, KTS_FAIL(CertOpenStore, nullptr))
KTS_LAZY_IMPORT(kCrypt32, CryptDecodeObjectEx, 32, KTS_FAIL(CryptDecodeObjectEx, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CryptQueryObject, 44, KTS_FAIL(CryptQueryObject, FALSE))
KTS_LAZY_IMPORT(kCrypt32, CryptStringToBinaryA, 28, KTS_FAIL(CryptStringToBinaryA, FALSE))
KTS_LAZY_IMPORT(kCrypt32, PFXImportCertStore, 12, KTS_FAIL(PFXImportCertStore, nullptr))

// libcurl's sockets. Without the DLL WSAStartup fails, and libcurl with it
// before any other of these is called.
KTS_LAZY_IMPORT(kWs2_32, WSAStartup, 8, KTS_FAIL(WSAStartup, WSASYSNOTREADY))
KTS_LAZY_IMPORT(kWs2_32, WSACleanup, 0, KTS_FAIL(WSACleanup, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, WSAGetLastError, 0, KTS_FAIL(WSAGetLastError, WSANOTINITIALISED))
KTS_LAZY_IMPORT(kWs2_32, WSASetLastError, 4, KTS_SKIP(WSASetLastError))
KTS_LAZY_IMPORT(kWs2_32, WSACreateEvent, 0, KTS_FAIL(WSACreateEvent, nullptr))
KTS_LAZY_IMPORT(kWs2_32, WSACloseEvent, 4, KTS_FAIL(WSACloseEvent, FALSE))
KTS_LAZY_IMPORT(kWs2_32, WSASetEvent, 4, KTS_FAIL(WSASetEvent, FALSE))
KTS_LAZY_IMPORT(kWs2_32, WSAResetEvent, 4, KTS_FAIL(WSAResetEvent, FALSE))
KTS_LAZY_IMPORT(kWs2_32, WSAEventSelect, 12, KTS_FAIL(WSAEventSelect, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, WSAEnumNetworkEvents, 12, KTS_FAIL(WSAEnumNetworkEvents, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, WSAWaitForMultipleEvents, 20,
                KTS_FAIL(WSAWaitForMultipleEvents, WSA_WAIT_FAILED))
KTS_LAZY_IMPORT(kWs2_32, WSAIoctl, 36, KTS_FAIL(WSAIoctl, SOCKET_ERROR))
KTS_LAZY_IMPORT_CALLED_DIRECTLY(kWs2_32, __WSAFDIsSet, 8, KTS_FAIL(__WSAFDIsSet, 0))
KTS_LAZY_IMPORT(kWs2_32, socket, 12, KTS_FAIL(socket, INVALID_SOCKET))
KTS_LAZY_IMPORT(kWs2_32, accept, 12, KTS_FAIL(accept, INVALID_SOCKET))
KTS_LAZY_IMPORT(kWs2_32, bind, 12, KTS_FAIL(bind, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, closesocket, 4, KTS_FAIL(closesocket, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, connect, 12, KTS_FAIL(connect, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, listen, 8, KTS_FAIL(listen, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, recv, 16, KTS_FAIL(recv, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, send, 16, KTS_FAIL(send, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, select, 20, KTS_FAIL(select, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, getsockopt, 20, KTS_FAIL(getsockopt, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, setsockopt, 20, KTS_FAIL(setsockopt, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, ioctlsocket, 12, KTS_FAIL(ioctlsocket, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, getpeername, 12, KTS_FAIL(getpeername, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, getsockname, 12, KTS_FAIL(getsockname, SOCKET_ERROR))
KTS_LAZY_IMPORT(kWs2_32, getaddrinfo, 16, KTS_FAIL(getaddrinfo, EAI_FAIL))
KTS_LAZY_IMPORT(kWs2_32, freeaddrinfo, 4, KTS_SKIP(freeaddrinfo))
KTS_LAZY_IMPORT(kWs2_32, inet_ntop, 16, KTS_FAIL(inet_ntop, nullptr))
KTS_LAZY_IMPORT(kWs2_32, inet_pton, 12, KTS_FAIL(inet_pton, -1))
KTS_LAZY_IMPORT(kWs2_32, htonl, 4, KTS_FAIL(htonl, 0))
KTS_LAZY_IMPORT(kWs2_32, htons, 4, KTS_FAIL(htons, 0))
KTS_LAZY_IMPORT(kWs2_32, ntohs, 4, KTS_FAIL(ntohs, 0))

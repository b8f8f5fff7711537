#include "myProg/shell/ui/singleinstance.h"

#include "utLib/log.h"

#include <windows.h>

namespace {

constexpr UINT SecondStartMessage = 0x0443;
constexpr UINT SendTimeoutMs = 5000;
const wchar_t* const WindowClass = L"TVarnoluxeApplication";

std::wstring wide(const QString& s) { return s.toStdWString(); }

// The first copy's guard: the named mutex it owns and a hidden top-level window, captioned with
// the mutex name, that a second copy finds and sends the message to.
class TInstanceGuard final : public QObject {
public:
    TInstanceGuard(HANDLE m, TSingleInstance* owner) : QObject(owner), mutex(m)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = WindowClass;
        RegisterClassW(&wc);   // fails harmlessly when a guard registered it before
        window = CreateWindowExW(WS_EX_TOOLWINDOW, WindowClass, wide(owner->objectName()).c_str(), WS_POPUP,
                                 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
        if (window)
            SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(owner));
        else
            LOG_Write(QStringLiteral("SingleInstance=<no window: %1>").arg(GetLastError()));
    }
    ~TInstanceGuard() override
    {
        if (window)
            DestroyWindow(window);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == SecondStartMessage) {
            // The atom in lParam carries no meaning.
            auto* owner = reinterpret_cast<TSingleInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (owner && owner->onSecondStart)
                owner->onSecondStart();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HANDLE mutex;
    HWND window = nullptr;
};

} // namespace

TSingleInstance::TSingleInstance(const QString& base, QObject* parent) : QObject(parent), name(base)
{
    // The window caption a second copy looks for.
    setObjectName(name);
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::SYS_CheckSingleInstance()
{
    // A named mutex of the logon session; not being able to make one is no reason to refuse to run.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(name).c_str());
    if (!mutex || GetLastError() != ERROR_ALREADY_EXISTS) {
        if (mutex)
            guard = new TInstanceGuard(mutex, this);
        else
            LOG_Write(QStringLiteral("SingleInstance=<no mutex: %1>").arg(GetLastError()));
        return true;
    }
    CloseHandle(mutex);
    const HWND first = FindWindowExW(nullptr, nullptr, WindowClass, wide(name).c_str());
    if (!first)
        return false;
    // The first copy brings its window to the front when the message comes; it may take the
    // foreground from this one, which has it.
    DWORD firstProcess = 0;
    GetWindowThreadProcessId(first, &firstProcess);
    AllowSetForegroundWindow(firstProcess);
    const ATOM atom = GlobalAddAtomW(wide(name).c_str());
    DWORD_PTR result = 0;
    SendMessageTimeoutW(first, SecondStartMessage, 0, LPARAM(atom), SMTO_ABORTIFHUNG, SendTimeoutMs, &result);
    if (atom)
        GlobalDeleteAtom(atom);
    return false;
}

#include "sim/simflash.h"

TSimFlash::TSimFlash()
    : user(UserEnd / 2, Erased), exec((ExecEnd - ExecBase) / 2, Erased),
      config((ConfigEnd - ConfigBase) / 2, Erased)
{
}

quint32 TSimFlash::read(quint32 addr) const
{
    addr &= ~1u;
    if (isUser(addr))
        return user[addr / 2];
    if (isExec(addr))
        return exec[(addr - ExecBase) / 2];
    if (isConfig(addr))
        return config[(addr - ConfigBase) / 2];
    if (addr == DevIdAddr)
        return deviceId;
    if (addr == DevRevAddr)
        return revision;
    return 0;
}

bool TSimFlash::program(quint32 addr, quint32 word)
{
    addr &= ~1u;
    word &= 0xFFFFFF;
    quint32* cell = nullptr;
    if (isUser(addr))
        cell = &user[addr / 2];
    else if (isExec(addr))
        cell = &exec[(addr - ExecBase) / 2];
    else if (isConfig(addr))
        cell = &config[(addr - ConfigBase) / 2];
    if (!cell)
        return false;
    *cell &= word;
    ++wordWrites;
    ++changes;
    return true;
}

bool TSimFlash::burn(quint32 addr, quint32 word)
{
    return program(addr, (addr & ~1u) == weakAddr ? word | weakMask : word);
}

bool TSimFlash::programRow(quint32 rowAddr, const QVector<quint32>& words)
{
    rowAddr &= ~(RowAddrUnits - 1);
    bool ok = true;
    for (int i = 0; i < words.size(); ++i)
        ok = burn(rowAddr + quint32(i) * 2, words[i]) && ok;
    return ok;
}

bool TSimFlash::writeConfig(quint32 addr, quint32 value)
{
    addr &= ~1u;
    if (!isConfig(addr))
        return false;
    config[(addr - ConfigBase) / 2] = (addr == weakAddr ? value | weakMask : value) & 0xFFFFFF;
    ++wordWrites;
    ++changes;
    return true;
}

bool TSimFlash::erasePage(quint32 addr)
{
    const quint32 page = addr & ~(PageAddrUnits - 1);
    if (!isUser(page) && !isExec(page))
        return false;
    for (quint32 a = page; a < page + PageAddrUnits; a += 2) {
        if (isUser(a))
            user[a / 2] = Erased;
        else if (isExec(a))
            exec[(a - ExecBase) / 2] = Erased;
    }
    ++pageErases;
    ++changes;
    return true;
}

void TSimFlash::bulkErase()
{
    user.fill(Erased);
    config.fill(Erased);
    ++changes;
}

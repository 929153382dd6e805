#pragma once

#include "protocol/link/seriallink.h"

#include <QMutex>
#include <QStringList>

#include <memory>

// A port listing that tests change while the watcher reads it from its thread.
class FakePorts
{
public:
    void set(const QStringList& names)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->names = names;
    }
    QStringList names() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->names;
    }
    PortLister lister() const
    {
        auto state = m_state;
        return [state] {
            QMutexLocker lock(&state->mutex);
            return state->names;
        };
    }

private:
    struct State
    {
        QMutex mutex;
        QStringList names;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

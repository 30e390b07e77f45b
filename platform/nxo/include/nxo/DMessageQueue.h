#pragma once
#include <map>
#include <memory>

#include <nxo/DRefObj.h>
#include <nxo/nxo_export.h>

namespace nxo {

// A reference-counted message; derive to carry data. The type selects the handler.
class NXO_API DMessage : public virtual DRefObj {
public:
    explicit DMessage(int nMsgType);
    int GetMsgType() const;

private:
    const int m_nMsgType;
};

// Result codes of DMessageQueue::Start and PushMsg.
enum : int {
    kQueueOk = 0,
    kQueueErrNullMsg = -1,     // PushMsg(nullptr)
    kQueueErrNotRunning = -2,  // PushMsg before Start or after SignalStop/Stop
    kQueueErrFull = -3,        // the queue already holds nMaxQueue messages
    kQueueErrThread = -4,      // a worker thread could not be started
    kQueueErrStopping = -5,    // Start called from OnMessage after SignalStop or Stop (a worker
                               // cannot join its own run)
};

// A bounded queue delivered by a pool of worker threads to OnMessage.
//
// - nWorkers worker threads (0 counts as 1). With one worker, messages are delivered one at a time
//   in push order, always on that one thread.
// - nMaxQueue bounds the messages waiting (0: no bound); a full queue refuses with kQueueErrFull.
// - PushMsg takes a reference on the message and drops it after OnMessage returned (or when the
//   message is dropped by a stop). A refused message is not referenced, so a caller that pushes a
//   new message with a count of 0 must hold its own DRefPtr to have it freed.
// - SignalStop only asks: pushing is refused from then on and the workers end after the message
//   each is delivering. Stop = SignalStop + join the workers; messages still waiting are dropped
//   undelivered (released). Start after Stop runs the queue again.
// - Stop must not be called from OnMessage (a worker cannot join itself): there it acts as SignalStop,
//   and the next Start or Stop joins the workers.
// - A derived class must call Stop before it is destroyed (at the latest in its own destructor),
//   because OnMessage is theirs; ~DMessageQueue only joins as a last resort.
class NXO_API DMessageQueue : public virtual DRefObj {
public:
    DMessageQueue(unsigned nWorkers, unsigned nMaxQueue);

    // Starts the workers; kQueueOk, also when already running. Workers of a run ended by SignalStop
    // alone are joined first and the messages they left are dropped.
    virtual int Start();
    virtual void SignalStop();
    virtual void Stop();
    // kQueueOk when queued; otherwise a kQueueErr* code and the message is left untouched.
    virtual int PushMsg(DMessage* pMsg);
    // Messages waiting (not counting those being delivered).
    virtual unsigned QueueSize();
    // True from a successful Start until SignalStop or Stop.
    bool IsRunning() const;

    struct Impl;

protected:
    ~DMessageQueue() override;
    // Called on a worker thread for each message; the queue holds a reference for the call.
    virtual void OnMessage(DMessage* pMsg) = 0;

private:
    std::shared_ptr<Impl> m_impl;
};

// A queue that dispatches each message to the member function registered for its type, or to
// DefaultHandler. Register the handlers before Start (the map is not locked against delivery).
template <class T>
class DMessageQueueTpl : public DMessageQueue {
public:
    using Handler = void (T::*)(DMessage*);

    DMessageQueueTpl(unsigned nWorkers, unsigned nMaxQueue) : DMessageQueue(nWorkers, nMaxQueue) {}

    void RegisterHandler(int nMsgType, Handler h) { m_handlers[nMsgType] = h; }

protected:
    void OnMessage(DMessage* pMsg) override
    {
        auto it = pMsg ? m_handlers.find(pMsg->GetMsgType()) : m_handlers.end();
        if (it != m_handlers.end() && it->second)
            (static_cast<T*>(this)->*(it->second))(pMsg);
        else
            DefaultHandler(pMsg);
    }
    virtual void DefaultHandler(DMessage*) {}

private:
    std::map<int, Handler> m_handlers;
};

}  // namespace nxo

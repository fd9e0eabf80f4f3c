#pragma once

#include <glib-object.h>

#include <utility>

namespace sivra::platform::gtk {

// Owns one reference to a GObject; moving transfers it, copying is not allowed.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (e.g. from a *_new function).
    explicit GObjectPtr(T* owned) : object_(owned) {}
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~GObjectPtr() { reset(); }

    // Adds a reference to an object the caller does not own.
    static GObjectPtr ref(T* borrowed) {
        return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
    }

    void reset(T* owned = nullptr) {
        if (object_) g_object_unref(object_);
        object_ = owned;
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// A signal handler connection that is disconnected when this goes away.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
        if (instance_) g_object_weak_ref(G_OBJECT(instance_), &SignalConnection::on_instance_gone, this);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&&) = delete;
    SignalConnection& operator=(SignalConnection&&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (instance_ && id_ != 0) {
            g_signal_handler_disconnect(instance_, id_);
            g_object_weak_unref(G_OBJECT(instance_), &SignalConnection::on_instance_gone, this);
        }
        instance_ = nullptr;
        id_ = 0;
    }

private:
    static void on_instance_gone(gpointer self, GObject*) {
        auto* connection = static_cast<SignalConnection*>(self);
        connection->instance_ = nullptr;
        connection->id_ = 0;
    }

    gpointer instance_ = nullptr;
    gulong id_ = 0;
};

} // namespace sivra::platform::gtk

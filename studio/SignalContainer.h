#pragma once

#include <QDataStream>
#include <QMetaType>

#include <obs.hpp>

#include <memory>
#include <vector>

// A handle together with the engine signal connections that belong to it; the connections end
// when the last copy goes.
template<typename OBSRef> struct SignalContainer
{
    OBSRef ref;
    std::vector<std::shared_ptr<OBSSignal>> handlers;
};

// The engine handles travel through QVariant and queued invocations by slot name; the main
// window's constructor registers them before the engine starts.
Q_DECLARE_METATYPE(OBSSource)
Q_DECLARE_METATYPE(OBSScene)
Q_DECLARE_METATYPE(OBSSceneItem)
Q_DECLARE_METATYPE(std::vector<std::shared_ptr<OBSSignal>>)
Q_DECLARE_METATYPE(SignalContainer<OBSScene>)

// Stream forms: a scene by its source's name, an item by its scene's and its source's names.
QDataStream &operator<<(QDataStream &out, const OBSScene &scene);
QDataStream &operator>>(QDataStream &in, OBSScene &scene);
QDataStream &operator<<(QDataStream &out, const OBSSceneItem &item);
QDataStream &operator>>(QDataStream &in, OBSSceneItem &item);
// Connections are not streamed.
QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<OBSSignal>> &);
QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<OBSSignal>> &);

// Registers the handle meta-types and their stream operators; safe to call more than once.
void registerEngineMetaTypes();

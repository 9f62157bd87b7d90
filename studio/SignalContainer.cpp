/*
 * Lets scene and item handles pass through QDataStream by name and registers the handle types with
 * Qt. Writing stores source names only; reading looks them up in the running engine, so a handle
 * comes back only while a source of that name exists.
 */
#include "studio/SignalContainer.h"

#include <QString>

QDataStream &operator<<(QDataStream &out, const OBSScene &scene)
{
    obs_source_t *source = obs_scene_get_source(scene);
    return out << QString::fromUtf8(obs_source_get_name(source));
}

QDataStream &operator>>(QDataStream &in, OBSScene &scene)
{
    QString name;
    in >> name;
    // The lookup returns a new reference, which the auto-release holder drops at the end; the
    // assignment to scene takes its own. An unknown name leaves scene null.
    OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    scene = obs_scene_from_source(source);
    return in;
}

QDataStream &operator<<(QDataStream &out, const OBSSceneItem &item)
{
    obs_scene_t *scene = obs_sceneitem_get_scene(item);
    obs_source_t *source = obs_sceneitem_get_source(item);
    return out << QString::fromUtf8(obs_source_get_name(obs_scene_get_source(scene)))
               << QString::fromUtf8(obs_source_get_name(source));
}

QDataStream &operator>>(QDataStream &in, OBSSceneItem &item)
{
    QString sceneName;
    QString sourceName;
    in >> sceneName >> sourceName;
    OBSSourceAutoRelease sceneSource = obs_get_source_by_name(sceneName.toUtf8().constData());
    obs_scene_t *scene = obs_scene_from_source(sceneSource);
    // A missing scene gives a null item. The search returns the first item whose source has the
    // name, so two items of one source read back as the same item.
    item = scene ? obs_scene_find_source(scene, sourceName.toUtf8().constData()) : nullptr;
    return in;
}

QDataStream &operator<<(QDataStream &out, const std::vector<std::shared_ptr<OBSSignal>> &)
{
    return out;
}

QDataStream &operator>>(QDataStream &in, std::vector<std::shared_ptr<OBSSignal>> &)
{
    return in;
}

void registerEngineMetaTypes()
{
    qRegisterMetaType<OBSScene>("OBSScene");
    qRegisterMetaType<OBSSceneItem>("OBSSceneItem");
    qRegisterMetaType<OBSSource>("OBSSource");
    qRegisterMetaType<std::vector<std::shared_ptr<OBSSignal>>>(
        "std::vector<std::shared_ptr<OBSSignal>>");
    qRegisterMetaTypeStreamOperators<std::vector<std::shared_ptr<OBSSignal>>>(
        "std::vector<std::shared_ptr<OBSSignal>>");
    qRegisterMetaTypeStreamOperators<OBSScene>("OBSScene");
    qRegisterMetaTypeStreamOperators<OBSSceneItem>("OBSSceneItem");
}

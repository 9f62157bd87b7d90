#pragma once

#include <QColor>
#include <QWidget>

#include <obs.hpp>

#include <mutex>

class QLabel;
class VisibilityCheckBox;

// The widget of one source row: the eye check box and the source's name. It follows the source's
// renames and the item's visibility, whoever changes them, and sets the item visible or hidden
// when the eye is clicked. Engine signals reach its slots by name.
class VisibilityItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VisibilityItemWidget(obs_sceneitem_t *item, QWidget *parent = nullptr);
    ~VisibilityItemWidget() override;

    OBSSceneItem SceneItem() const { return item; }
    VisibilityCheckBox *CheckBox() const { return visibilityBox; }
    QLabel *NameLabel() const { return nameLabel; }

    // Stops listening to the item's scene; once only, from whichever thread comes first.
    void StopSceneSignals();
    // The row's text colour for its (active, selected) state; the delegate calls it on painting.
    void ApplyRowColour(const QColor &colour, bool active, bool selected);

public slots:
    void VisibilityClicked(bool visible);
    void SourceEnabled(bool enabled);
    void SourceRenamed(QString name);

private:
    static void OnSceneRemoved(void *data, calldata_t *params);
    static void OnItemRemoved(void *data, calldata_t *params);
    static void OnItemVisible(void *data, calldata_t *params);

    OBSSceneItem item;
    OBSSource source;
    QLabel *nameLabel = nullptr;
    VisibilityCheckBox *visibilityBox = nullptr;
    OBSSignal renameSignal;
    // The scene's handler and whether its three connections are gone; sceneSignalLock guards both.
    // The disconnection itself runs outside the lock: the engine holds its signal lock while it
    // calls us.
    std::mutex sceneSignalLock;
    signal_handler_t *sceneHandler = nullptr;
    bool sceneSignalsStopped = false;
    bool lastActive = false;
    bool lastSelected = false;
};

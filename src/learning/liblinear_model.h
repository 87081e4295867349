#pragma once
// ModelWrapper: owns one model trained by LIBLINEAR and releases it with the
// library when the last owner lets go. Clouds and their copies share it.
// Training never writes to standard output (the library's messages are
// silenced: standard output is the protocol channel).

#include <memory>

struct model;
struct problem;
struct parameter;
struct feature_node;

namespace learning {

class ModelWrapper {
public:
    /// Trains a model; throws RuntimeException with the library's text when
    /// it refuses the parameters.
    static std::shared_ptr<ModelWrapper> train(const problem& data, const parameter& settings);

    explicit ModelWrapper(model* owned) : model_(owned) {}
    ModelWrapper(const ModelWrapper&) = delete;
    ModelWrapper& operator=(const ModelWrapper&) = delete;
    ~ModelWrapper();

    /// Number of classes; probabilities come in the order of labels().
    int classes() const;
    /// The class label of each probability slot, `classes()` of them.
    const int* labels() const;
    /// Fills prob[0 .. classes()) for the features x (ended by index -1).
    void predictProbability(const feature_node* x, double* prob) const;

private:
    model* model_;
};

}  // namespace learning

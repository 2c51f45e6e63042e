list(APPEND RTL_MODEL_SOURCES
    Object.cpp
    Resources.cpp
    Component.cpp
    Collection.cpp
    ClassRegistry.cpp
    NearestNames.cpp
    Packages.cpp
    FormText.cpp
    FormParser.cpp
    FormWriter.cpp
    FormReader.cpp
    FormResources.cpp
)

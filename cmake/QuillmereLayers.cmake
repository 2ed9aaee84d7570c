# The one place that says how the code under src/ is layered. Data only, so both CMakeLists.txt and the
# check (cmake/CheckLayers.cmake, run at build time and as the test "Layers") read it.
#
# Window files. Every other source file is window-free: it builds into quillmere_core against the headless JUCE
# target, so an include of a window module fails its build, and the check fails when it includes a window file
# or a window module, headers included. A name stands for the folder's Name.h and Name.cpp, whichever exist.
# A file goes here only when it is a component, draws, or needs a window event; logic that a window merely
# shows stays out, with a small interface where it would otherwise reach the window.

set(QUILLMERE_WINDOW_FILES_app
    Main # the application object and its window; built into the Quillmere program only
    HeldWindowEvents)

set(QUILLMERE_WINDOW_FILES_ui
    AlertLook ButtonStyle CardBackdrop Design KeyListening LibraryLook Menus QuillLook TipWindow)

set(QUILLMERE_WINDOW_FILES_editor
    EditorMenus EditorWindows ExportEntry FileChoice LoopSeamView MainComponent MainComponentCommands
    MainComponentExport MainComponentFiles MainComponentLayout MainComponentPaint MainComponentRefresh TempoPanel
    WaveOverview Waveform)

set(QUILLMERE_WINDOW_FILES_dialogs
    DecentTemplateEditor ExportNamingPreview MappingFieldEditor MappingReviewViews ModalDialog NordMappingPreview
    NordMappingPreviewViews NordMappingReviewKeys SampleList SampleWaveform SoundFontVelocityPreview
    SoundFontVelocityPreviewAudition SoundFontVelocityPreviewLayout VelocityMap)

set(QUILLMERE_WINDOW_FILES_workspace
    BatchPanel ExportAll ExportMenuLook Workspace WorkspaceBatchJobs WorkspaceExport WorkspaceJobs
    WorkspaceLibrary WorkspacePainting WorkspaceTakes)

# The library window; the rest of library/ is the library model, its project file and the importers.
set(QUILLMERE_WINDOW_FILES_library
    QuillLibraryBrowser QuillLibraryPanel QuillLibraryPanelFlows QuillLibraryPanelPainting QuillLibraryPanelReview)

set(QUILLMERE_WINDOW_FOLDERS app ui editor dialogs workspace library)

# The layers: each folder under src/, with engine/ and library/ split into their subfolders (a deeper folder
# belongs to the layer above it). A file may include files of its own layer, and of another layer only along
# an arrow below, which says why that include is wanted. Includes of the standard library, JUCE and system
# headers are not arrows.
set(QUILLMERE_LAYERS
    engine/phrase engine/model engine/dsp engine/io engine/analysis engine/playback engine/session
    instrument export resources yamaha-helper library library/import
    ui dialogs editor workspace app)

set(QUILLMERE_LAYER_ARROWS
    # Reading, analysis, playback and their shared models depend on nothing above them.
    "engine/model -> engine/phrase: loop models and analysis results hold the decoded AudioAsset and phrase state"
    "engine/model -> instrument: an EditorState carries the sample's SampleMapping"
    "engine/dsp -> engine/model: crossfades are computed over a LoopModel"
    "engine/dsp -> engine/phrase: crossfades read and write an AudioAsset"
    "engine/io -> engine/dsp: a save renders a chosen sustain crossfade into the new copy"
    "engine/io -> engine/model: loading fills an AudioFileModel and saving writes a LoopModel"
    "engine/io -> engine/phrase: decoding makes an AudioAsset"
    "engine/analysis -> engine/dsp: normalisation measures the loop as it sounds crossfaded"
    "engine/analysis -> engine/model: analyses return their result models"
    "engine/analysis -> engine/phrase: analyses read an AudioAsset"
    "engine/playback -> engine/dsp: playback crossfades the loop seam"
    "engine/playback -> engine/model: playback follows a LoopModel"
    "engine/playback -> engine/phrase: playback reads an AudioAsset"
    "engine/session -> engine/analysis: the Session runs the analysis jobs"
    "engine/session -> engine/io: the Session loads and saves through the audio file service"
    "engine/session -> engine/model: the Session owns the EditorState"
    "engine/session -> engine/phrase: the Session sends transport commands through the SpscQueue"
    "engine/session -> engine/playback: the Session is the audio callback that drives playback"
    "engine/session -> export: the Session's export job runs DestinationExport and takes a DecentTemplate"
    "engine/session -> instrument: export jobs and batch processing work on ExportItems"
    # The instrument model and the writers.
    "instrument -> engine/model: an ExportItem holds an EditorState, and key recognition reads a DeclaredZone"
    "instrument -> engine/io: velocity and key recognition read what a source file declares"
    "instrument -> export: velocity layers start from DestinationExport::detectedMapping"
    "export -> engine/io: writers read and copy their source files"
    "export -> engine/model: writers take loop points and crossfades from the samples' models"
    "export -> engine/phrase: writers of inclusive loop ends convert ours through LoopEnds"
    "export -> instrument: writers write ExportItems, mappings and names"
    "export -> library: the Yamaha export finds the helper and runs it through the one helper runner"
    "export -> resources: the Nord writer starts from the embedded project template"
    "export -> yamaha-helper: the Yamaha export writes the helper's spool and merge manifest and checks its container"
    # The library model, its project file and importers.
    "library -> engine/analysis: stored samples and previews get their normalisation gain"
    "library -> engine/io: the library reads, fingerprints and copies sample files"
    "library -> engine/model: a library sample is auditioned from its EditorState"
    "library -> engine/session: library jobs analyse with the BatchProcessor, the library window auditions in a Session"
    "library -> export: the library window exports a Performance or one of its samples"
    "library -> instrument: Performances are YamahaPerformances of ExportItems"
    "library -> library/import: opening a file and the library jobs run the importers"
    "library -> ui: the library window draws with the shared look"
    "library -> dialogs: the library window reviews a Performance's mapping in the mapping review"
    "library/import -> engine/io: importers decode, fingerprint and read the text of the files they bring in"
    "library/import -> engine/model: imported samples are described by AudioFileModels and EditorStates"
    "library/import -> engine/phrase: readers use the shared byte readers and convert inclusive loop ends"
    "library/import -> export: the SoundFont import reads the generator table the SoundFont writer writes"
    "library/import -> instrument: importers build ExportItems and mappings"
    "library/import -> library: importers fill the library's Performances, name its assets and honour its cancel flag"
    "library/import -> yamaha-helper: the Yamaha import reads the manifest the helper writes"
    # Windows, from the shared look up to the application.
    "dialogs -> engine/io: the mapping reviews read their samples' lengths and peaks"
    "dialogs -> engine/model: the mapping reviews show samples' models and loops"
    "dialogs -> engine/phrase: waveform columns read an AudioAsset"
    "dialogs -> export: reviews check what writers accept, read a Nord project and edit a DecentTemplate"
    "dialogs -> instrument: the reviews edit mappings, velocity layers and export names"
    "dialogs -> ui: dialogs draw with the shared look"
    "editor -> dialogs: the editor's export entry opens the review dialogs"
    "editor -> engine/analysis: the editor draws loop candidates and runs tempo detection"
    "editor -> engine/dsp: the editor draws crossfades"
    "editor -> engine/io: the editor shows what a loaded file declares"
    "editor -> engine/model: the editor shows the EditorState"
    "editor -> engine/phrase: the editor draws the AudioAsset"
    "editor -> engine/session: the editor edits and auditions through the Session"
    "editor -> export: the editor exports the open sample"
    "editor -> instrument: the editor builds the open sample's ExportItem"
    "editor -> ui: the editor draws with the shared look"
    "workspace -> dialogs: Export All opens the review dialogs"
    "workspace -> editor: the Workspace owns the MainComponent and shares its texts and command rules"
    "workspace -> engine/analysis: batch jobs normalise and find sample bounds"
    "workspace -> engine/io: the batch reads and fingerprints its files"
    "workspace -> engine/model: batch rows hold EditorStates"
    "workspace -> engine/session: the Workspace works through the Session and its BatchProcessor"
    "workspace -> export: Export All and per-file export run the writers"
    "workspace -> instrument: the batch builds ExportItems, velocity layers and names"
    "workspace -> library: the Workspace shares the libraries and opens the library window"
    "workspace -> ui: the Multisamples view draws with the shared look"
    "app -> dialogs: the application keeps the last Decent Sampler design for its lifetime"
    "app -> engine/session: the application owns the Session"
    "app -> ui: the application installs the alert look"
    "app -> workspace: the main window's content is the Workspace")
